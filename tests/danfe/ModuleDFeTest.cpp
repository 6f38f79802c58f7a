#include "danfe/ModuleDFe.h"

#include <gtest/gtest.h>
