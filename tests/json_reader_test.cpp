#include <gtest/gtest.h>

#include "common/json_reader.hpp"
