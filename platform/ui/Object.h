// The root of the framework's polymorphic data objects (update-hint objects,
// bitmaps): a virtual destructor, so a hint object can be tested with dynamic_cast.
#pragma once

class CObject {
public:
    CObject() = default;
    virtual ~CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};
