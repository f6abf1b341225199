/*
 * Releases a picture's GDI bitmap, skipping null handles.
 */
#include "picture_bitmap.h"

#include <windows.h>

void DeletePictureBitmap(void* bitmap) {
    if (bitmap) DeleteObject(static_cast<HBITMAP>(bitmap));
}
