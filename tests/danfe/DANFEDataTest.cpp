#include "danfe/IpeNFeDANFEFRDM.h"

#include <gtest/gtest.h>
