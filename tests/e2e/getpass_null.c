/* Loaded into a build with LD_PRELOAD: stands in for the system library's
 * getpass with one that could read no line at all. */
#include <stddef.h>

char *getpass(const char *prompt)
{
    (void)prompt;
    return NULL;
}
