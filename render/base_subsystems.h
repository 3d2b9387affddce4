// The subsystems the renderer stands on, and its own, put into the command language when it
// starts, in the order they need: the start-up group, colours, the renderer's details and
// typefaces, the raster's world, the hardware and the file commands. The program's
// composition starts with them, and so do the test programs of the renderer's floor and of
// the floors above it, before they add their own floors' parts.
#pragma once

void install_base_subsystems();
