// BMP files written from a frame buffer: a 14-byte file header, the 40-byte info header
// and the rows bottom-up, 24 bits (blue, green, red, rows padded to 4 bytes) or 32 bits
// (blue, green, red and the alpha byte as it stands). Reading is the Dib's.
#pragma once

class BYTE_FILE;
class FBUF;

// 0 for another depth or a picture without pixels; file errors are thrown.
int write_bmp_picture(BYTE_FILE& file, const FBUF& frame, int bits_per_pixel);
