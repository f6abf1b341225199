#include "picture_bitmap.h"

// No bitmaps exist outside Windows: the portable builds never load one.
void DeletePictureBitmap(void*) {}
