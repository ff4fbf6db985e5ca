// Compiled against one layer: the header it names must be visible there, or must not be.
#include ZORLITH_PROBE_HEADER
