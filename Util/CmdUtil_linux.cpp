/*
 * A PopenCloser's destructor closes its pipe with pclose and skips a null pipe.
 */
#include "Util/CmdUtil.h"

#include <stdio.h>

PopenCloser::~PopenCloser()
{
    if (m_pipe)
        ::pclose(m_pipe);
}
