// What the editing views' tests share: the language scope of every test program.
#pragma once

#include "support/language_scope.h"

using ktest::LANGUAGE_SCOPE;
