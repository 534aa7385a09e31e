#pragma once

#include "core/com_ptr.h"
