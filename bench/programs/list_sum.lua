-- A list of 300,000 numbers built with table.insert, then summed with ipairs.
local l = {}
for i = 0, 299999 do l[#l + 1] = i end
local s = 0
for _, v in ipairs(l) do s = s + v end
print(s)
