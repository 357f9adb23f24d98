#include "main/dispatcher.h"

namespace lorvex {

void register_file_commands(CommandTable& table) { (void)table; }

}  // namespace lorvex
