// The content tools' console commands: importobj2mx, exportmx2obj, importrl2tomxl (the level
// import, levelImport.h), off2sprite, generateVNLDataForAllLevels and generateVNLData. They are
// registered statically; calling Tools_LinkCommands keeps them in a program, since nothing else
// refers to their unit.
#pragma once

void Tools_LinkCommands();
