// The content tools' console commands: importobj2mx, exportmx2obj, importrl2tomxl (the level
// import, levelImport.h), off2sprite, generateVNLDataForAllLevels and generateVNLData. A program
// that offers them registers them with Tools_RegisterCommands; nothing registers them statically,
// since a program keeps only the units of a static library that it calls.
#pragma once

// Appends the six commands to the command list, in this order; once per process (later calls do
// nothing).
void Tools_RegisterCommands();
