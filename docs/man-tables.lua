-- Column widths for the tables of the manual pages. Markdown pipe tables carry no widths, and
-- without them the roff tables give every text column the same narrow share of the line.
-- Here a column as narrow as its longest cell keeps that width, and the wide columns share
-- the rest of the line by the length of their longest cells.

local LINE = 64     -- characters of a man page's text line, less its indent
local GAP = 3       -- characters between two columns
local NARROW = 22   -- a column whose longest cell is at most this long keeps its own width

local function longest_cells(tbl)
  local longest = {}
  local function visit(rows)
    for _, row in ipairs(rows) do
      for i, cell in ipairs(row.cells) do
        local n = #pandoc.utils.stringify(cell.contents)
        if n > (longest[i] or 0) then longest[i] = n end
      end
    end
  end
  visit(tbl.head.rows)
  for _, body in ipairs(tbl.bodies) do visit(body.body) end
  return longest
end

function Table(tbl)
  local longest = longest_cells(tbl)
  local line = LINE - GAP * (#tbl.colspecs - 1)
  local total = 0
  for i = 1, #tbl.colspecs do total = total + (longest[i] or 0) + 2 end
  if total <= line then return nil end  -- it fits: tbl sizes it well by itself
  local fixed, wide = 0, 0
  for i = 1, #tbl.colspecs do
    local n = (longest[i] or 0) + 2
    if n <= NARROW + 2 then fixed = fixed + n else wide = wide + n end
  end
  local room = math.max(line - fixed, line / 3)
  for i, spec in ipairs(tbl.colspecs) do
    local n = (longest[i] or 0) + 2
    -- pandoc writes a width as that part of 70 characters
    local width = (n <= NARROW + 2 and n or (n / wide) * room) / 70
    tbl.colspecs[i] = {spec[1], width}
  end
  return tbl
end
