// Everything of DirectShow that our code uses, in one include.
#ifndef PLATFORM_DSHOW_DSHOW_H_
#define PLATFORM_DSHOW_DSHOW_H_

#include "platform/com/class_registry.h"
#include "platform/com/task_memory.h"
#include "platform/dshow/capture_interfaces.h"
#include "platform/dshow/device_interfaces.h"
#include "platform/dshow/dshow_errors.h"
#include "platform/dshow/dshow_guids.h"
#include "platform/dshow/filter_interfaces.h"
#include "platform/dshow/media_type.h"
#include "platform/dshow/pin_interfaces.h"
#include "platform/dshow/video_format.h"
#include "platform/dshow/wave_format.h"

#endif  // PLATFORM_DSHOW_DSHOW_H_
