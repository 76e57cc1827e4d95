// The side file "Affiliate.xml" a reseller's installation leaves: it may name the
// shop page the program opens.
#pragma once

#include <string>

#include "common/WebAddress.h"

// The "url" attribute of the "shop" element directly inside the root element
// "affiliate"; "" when the text is not well-formed enough or holds none.
std::string ReadAffiliateShopUrl(const std::string& xml);
