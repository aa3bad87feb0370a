-- 100,000 words joined into one text, split again, and the long ones upper-cased and counted.
local w = {}
for i = 0, 99999 do w[#w + 1] = "word" .. i end
local text = table.concat(w, " ")
local parts = {}
for p in string.gmatch(text, "[^ ]+") do parts[#parts + 1] = p end
local n, last = 0, ""
for _, p in ipairs(parts) do
  if #p > 8 then last = string.upper(p); n = n + 1 end
end
print(n .. " " .. last)
