/* Symbol visibility and C linkage for the public headers of the firmware
 * libraries. The libraries are built with hidden visibility by default, so a
 * function is part of a library's interface only when its declaration carries
 * FW_EXPORT. */
#ifndef FW_EXPORT_H
#define FW_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define FW_EXPORT __attribute__((visibility("default")))
#else
#define FW_EXPORT
#endif

#ifdef __cplusplus
#define FW_BEGIN_DECLS extern "C" {
#define FW_END_DECLS }
#else
#define FW_BEGIN_DECLS
#define FW_END_DECLS
#endif

#endif /* FW_EXPORT_H */
