// low.h - entry points of the floor that let no exception out.
#pragma once

int lowAllInTry(const char* dir);
int lowNoexcept(int n) noexcept;
int lowFunctionTry(int n);
int lowNoGrowth(int n);
