#pragma once
// The product's name, written out once. Portable: no Windows header. The macro is for texts that are
// joined with other literals at compile time ("Vorlith " VORLITH_VERSION_TEXT).
#define VORLITH_PRODUCT_NAME "Vorlith"

inline constexpr char product_name[] = VORLITH_PRODUCT_NAME;
inline constexpr wchar_t product_name_wide[] = L"" VORLITH_PRODUCT_NAME;
