// The CoreFoundation subset of the platform, in one include.
#pragma once

#include "CFArray.h"
#include "CFBase.h"
#include "CFData.h"
#include "CFDate.h"
#include "CFDateFormatter.h"
#include "CFDictionary.h"
#include "CFLocale.h"
#include "CFNumber.h"
#include "CFPropertyList.h"
#include "CFString.h"
#include "CFUUID.h"
