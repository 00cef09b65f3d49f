// Declarations of the engine command handlers named in core/adv_command_list.h.
//
// Each module that implements a command group declares its handlers in its own header,
// `int name(ScriptMachine* machine);`, and that header is included here, so that the dispatch
// table sees every function the list names.
#pragma once

#include "core/adv_maths.h"
#include "core/adv_system_commands.h"
#include "core/script_machine.h"
#include "graphics/display_op.h"
#include "graphics/layer_commands.h"
#include "graphics/movie_commands.h"
#include "story/bgm_commands.h"
#include "story/se_commands.h"
