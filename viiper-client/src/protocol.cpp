#include "viiper/protocol.hpp"
