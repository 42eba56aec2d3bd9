/* Loaded into a running program to read its window's class icon, which no other process can read
   under Wine. Each function runs as a thread of that program; its exit code is the answer. */
#include <windows.h>

static BOOL ColorBitmap(HWND window, BITMAP* bitmap, HBITMAP* color) {
  HICON icon = (HICON)GetClassLongPtrA(window, GCLP_HICON);
  ICONINFO info;
  if (icon == NULL || !GetIconInfo(icon, &info) || info.hbmColor == NULL) return FALSE;
  *color = info.hbmColor;
  return GetObjectA(info.hbmColor, sizeof *bitmap, bitmap) != 0;
}

/* Width | height << 16 of the class icon; 0 when the class has none. */
__declspec(dllexport) DWORD WINAPI ClassIconSize(LPVOID window) {
  BITMAP bitmap;
  HBITMAP color;
  if (!ColorBitmap((HWND)window, &bitmap, &color)) return 0;
  return (DWORD)bitmap.bmWidth | (DWORD)bitmap.bmHeight << 16;
}

/* 0x01RRGGBB: the class icon's centre pixel; 0 when the class has no icon. */
__declspec(dllexport) DWORD WINAPI ClassIconCentre(LPVOID window) {
  static DWORD pixels[256 * 256];
  BITMAP bitmap;
  HBITMAP color;
  if (!ColorBitmap((HWND)window, &bitmap, &color) || bitmap.bmWidth > 256 || bitmap.bmHeight > 256) return 0;
  BITMAPINFO format = {0};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = bitmap.bmWidth;
  format.bmiHeader.biHeight = bitmap.bmHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  HDC screen = GetDC(NULL);
  int rows = GetDIBits(screen, color, 0, bitmap.bmHeight, pixels, &format, DIB_RGB_COLORS);
  ReleaseDC(NULL, screen);
  if (rows != bitmap.bmHeight) return 0;
  return 0x01000000u | (pixels[(bitmap.bmHeight / 2) * bitmap.bmWidth + bitmap.bmWidth / 2] & 0xFFFFFFu);
}
