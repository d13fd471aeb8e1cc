#pragma once

// The program-wide language index: a Windows locale identifier (1041, 1028, 2052, 2057),
// 0 until the first language change has resolved it.
extern int LangType;
