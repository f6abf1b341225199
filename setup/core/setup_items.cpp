/*
 * Ties each bitmap's lifetime to the picture that holds it.
 */
#include "setup_items.h"

#include "picture_bitmap.h"

CPictureItem::~CPictureItem() { DeletePictureBitmap(bitmap); }

void SetPictureBitmap(CPictureItem& picture, void* bitmap) {
    // Setting the same handle again must not delete it.
    if (picture.bitmap == bitmap) return;
    DeletePictureBitmap(picture.bitmap);
    picture.bitmap = bitmap;
}
