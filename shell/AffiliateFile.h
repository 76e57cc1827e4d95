// The side file "Affiliate.xml" a reseller's installation leaves: it may name the
// shop page the program opens.
#pragma once

#include <string>

// The "url" attribute of the "shop" element directly inside the root element
// "affiliate"; "" when the text is not well-formed enough or holds none.
std::string ReadAffiliateShopUrl(const std::string& xml);
// Only web addresses are opened from outside sources: "http://" or "https://" with a host.
bool IsWebAddress(const std::string& address);
