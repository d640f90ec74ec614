#pragma once

// Registers the images and the style sheet compiled into the program. The
// resources live in a static library, so the linker keeps them only when
// something registers them explicitly; safe to call more than once.
void registerProgramResources();
