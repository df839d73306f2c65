// low.h - entry points of the floor, each letting an exception out in its own way.
#pragma once

int lowBeforeTry(const char* dir);
int lowInHandler(int n);
int lowThroughHelper(int n);
int lowAfterTry(int n);
