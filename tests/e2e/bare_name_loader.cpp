// The DLL planting test's control: loads ws2_32.dll by its bare name, as Vendrolix once
// did, so that the test can show a planted DLL would be picked. Exits 0 when it loaded.
#include <windows.h>

int main() { return LoadLibraryA("ws2_32.dll") ? 0 : 1; }
