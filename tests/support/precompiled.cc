// The test programs' precompiled headers are built with this file's options; it has no code.
