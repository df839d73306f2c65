/* face.h - the library's public header, which the host may include. */
#pragma once
