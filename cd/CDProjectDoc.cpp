#include "cd/CDProjectDoc.h"
