-- 100,000 lines made with string.format; the last one is the answer.
local s = ""
for i = 0, 99999 do s = string.format("line %d: %d of %s", i, i * 2, "total") end
print(s)
