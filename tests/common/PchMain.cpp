// Only here so the shared precompiled header of the tests has a program to belong to.
int main() { return 0; }
