const element = tarvoFind(@REF@);
if (!element)
    return { found: false };
const line = tarvoDescribe(element);
return { found: true, line: line === null ? "" : line, password: tarvoRole(element) === "password" };
