// The window's backdrop: the screen under the client area as a 24-bit
// device-independent bitmap, and its tinted copy.
//
// Threads: the window's thread only.
#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

// The 40-byte description of a device-independent bitmap.
struct BITMAPINFOHEADER {
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // positive: the bottom row comes first
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

void InitBitmapHeader(BITMAPINFOHEADER& header, int32_t width, int32_t height, int32_t bits);

// Bytes per row of the header's bitmap: whole pixels, made up to a multiple of 4.
int32_t RowLength(const BITMAPINFOHEADER& header);

// The surface the screen is captured into.
struct Backdrop {
  BITMAPINFOHEADER Header;
  std::vector<uint8_t> Bits;  // owned: biSizeImage bytes; rows bottom up, blue green red, fill bytes
};

// Set-up at the client area's size: the header for 24 bits and the pixel memory, all black.
void CreateBackdrop(Backdrop& b, int32_t width, int32_t height);
// The surface's memory goes; a second release does nothing.
void ReleaseBackdrop(Backdrop& b);

// Writes picture (the surface's size) into the surface's pixel memory.
void StoreCapture(Backdrop& b, const QImage& picture);

// Darkens and greens a 24-bit picture in the header's layout: per pixel,
// blue and red fall to half (rounded down), green to 70 % (rounded to the
// nearest, halves to even). Fill bytes at row ends stay as they are.
void TintPixels(std::vector<uint8_t>& pixels, const BITMAPINFOHEADER& header);

// The picture pixels holds, top row first, ready to draw.
QImage PixelsToImage(const std::vector<uint8_t>& pixels, const BITMAPINFOHEADER& header);
