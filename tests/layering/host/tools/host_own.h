// host_own.h - a private header of the host, which its files may include.
#pragma once
