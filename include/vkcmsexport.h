#ifndef VKCMSEXPORT_H
#define VKCMSEXPORT_H

// Symbol visibility of the connector library: the library is built with hidden
// visibility and exports exactly what carries VK_CMS_EXPORT.
#if defined(_WIN32)
#  if defined(VKCMS_BUILDING_LIBRARY)
#    define VK_CMS_EXPORT __declspec(dllexport)
#  else
#    define VK_CMS_EXPORT __declspec(dllimport)
#  endif
#else
#  define VK_CMS_EXPORT __attribute__((visibility("default")))
#endif

#endif // VKCMSEXPORT_H
