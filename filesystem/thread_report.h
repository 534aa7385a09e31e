#pragma once

#include "core/thread_report.h"
