// The line that tells a game developer where in the story a problem arose: the message window's
// current speaker, voice and text in the main log ("name=%s / voice=%s / %s"), written after the
// messages of the display queue and the action kinds.
#pragma once

struct ScriptMachine;

void AdvScriptInfoPrint(ScriptMachine* machine);
