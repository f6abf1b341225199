// Platform side of slideshow pictures: releasing a bitmap handle.
#pragma once

// Deletes a bitmap handle (HBITMAP on Windows); null is ignored.
void DeletePictureBitmap(void* bitmap);
