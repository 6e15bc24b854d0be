#include "platform/term/renderer.h"
