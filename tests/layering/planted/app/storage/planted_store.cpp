// A storage file that includes the catalogue: the layering check must name this file and
// the header it reaches for.
#include "catalogue/planted_list.h"
