#include "main/dispatcher.h"

namespace lorvex {

void register_window_commands(CommandTable& table) { (void)table; }

}  // namespace lorvex
