// SPDX-License-Identifier: Apache-2.0
#include <kt3comm/api.h>
#include <cstdio>
// Prints the five values GetLibraryVersion fills as version and date fields.
int main() { int a,b,c,d,e; kt3::GetLibraryVersion(a,b,c,d,e); std::printf("Communication Library version %d.%d %02d/%02d/%4d\n",a,b,c,d,e); }
