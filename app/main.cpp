#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    ::MessageBoxW(nullptr, L"Zelk is being built.", L"[Zelk] ", MB_OK);
    return 0;
}
