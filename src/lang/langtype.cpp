#include "langtype.h"

int LangType = 0;
