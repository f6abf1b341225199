// Everything of the stream library in one include.
#pragma once

#include "AppFrame.h"
#include "FileBuffer.h"
#include "FileServer.h"
#include "LSError.h"
#include "QIStream.h"
#include "QOStream.h"
#include "QStreamTypes.h"
#include "RefCount.h"
#include "StreamBuffer.h"
#include "TextInput.h"
#include "ssCompress.h"
