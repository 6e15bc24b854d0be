#include "platform/term/terminal.h"
